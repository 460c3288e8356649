#!/usr/bin/env python3
"""Builds the stand-in's answer to "/tributacao/cclasstrib" from the shipped code table.

    tools/api-sim/gera-cclasstrib.py resources/tabelas/cclasstrib.csv \
        tests/fixtures/api/tributacao/cclasstrib.json

Every record carries every key the program reads, in the table's column order; all values
are JSON strings (empty cells become ""), the date stays as "yyyy-mm-dd".
"""
import csv
import json
import sys

# table column -> key of the service's record
CHAVES = [
    ("CST", "cst"),
    ("DESCRICAO_CST", "descricao_cst"),
    ("CCLASSTRIB", "cclass_trib"),
    ("NOME_CCLASSTRIB", "nome_cclasstrib"),
    ("DESCRICAO_CCLASSTRIB", "descricao_cclass_trib"),
    ("STATUS", "status"),
    ("ARTIGO_LC", "lc_artigo"),
    ("REDACAO_LC", "lc_redacao"),
    ("TIPO_ALIQUOTA", "tipo_aliquota"),
    ("P_RED_IBS", "pRedIBS"),
    ("P_RED_CBS", "pRedCBS"),
    ("IND_REDUTOR_BC", "ind_RedutorBC"),
    ("IND_GIBS_CBS", "ind_gIbsCbs"),
    ("IND_GRED", "ind_gRed"),
    ("IND_GDIF", "ind_gDif"),
    ("IND_GTRIB_REGULAR", "ind_gTribRegular"),
    ("IND_GCRED_PRES_OPERACAO", "ind_gCredPresOperacao"),
    ("IND_GMONO_PADRAO", "ind_gMonoPadrao"),
    ("IND_GMONO_RETENCAO", "ind_gMonoRetencao"),
    ("IND_GMONO_RETIDO", "ind_gMonoRetido"),
    ("IND_GMONO_DIF", "ind_gMonoDif"),
    ("IND_GESTORNO_CRED", "ind_gEstornoCred"),
    ("IND_NFE", "indNFe"),
    ("IND_NFCE", "indNFCe"),
    ("IND_NFE_ABI", "indNFeABI"),
    ("ANEXO", "anexo"),
    ("DATA_INI_VIGENCIA", "data_ini_vigencia"),
    ("CREDITO_PARA", "credito_para"),
]


def main(origem, destino):
    with open(origem, encoding="utf-8", newline="") as f:
        linhas = list(csv.DictReader(f))
    faltando = [c for c, _ in CHAVES if c not in linhas[0]]
    if faltando:
        sys.exit("colunas ausentes: " + ", ".join(faltando))
    registros = [{chave: linha[coluna] for coluna, chave in CHAVES} for linha in linhas]
    with open(destino, "w", encoding="utf-8", newline="\n") as f:
        json.dump({"result": registros}, f, ensure_ascii=False, indent=1)
        f.write("\n")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
